<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="pt_BR">
<context>
    <name>adv::TfrmCtrlVendaAnt</name>
    <message>
        <source>Controle Venda Antecipada</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Código</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nome</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gerar NF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filtrar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inscrição</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Razão Social</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serviço</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Qtde. Refeições</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nr. Lançamento</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Filtrar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Gerar NF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filial</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pesquisar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Não há filial cadastrada</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelar NF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Cancelar NF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filtro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirma exclusão?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filial deve ser informada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Não há serviço cadastrado,</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serviço não cadastrado.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serviço deve ser informado.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data deve ser informada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quantidade deve ser informada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Venda antecipada já cadastrada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data informada não deve ser maior que a data de processamento.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data informada não deve ser menor que a data de processamento.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data informada fora do período permitido.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirma cancelamento da nota fiscal?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Efetuando cancelamento da nota fiscal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operação bloqueada. Nota fiscal já transmitida/aceita.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operação bloqueada. Nota fiscal já emitida/aprovada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operação bloqueada. Situação atual da nota fiscal não permite cancelamento.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelamento da nota fiscal concluído com sucesso.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As vendas foram recarregadas do servidor.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As vendas não puderam ser recarregadas: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A nota fiscal %1 foi gerada, mas a gravação da venda falhou: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
