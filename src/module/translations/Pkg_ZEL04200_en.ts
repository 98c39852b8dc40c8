<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="pt_BR">
<context>
    <name>adv::TfrmCtrlVendaAnt</name>
    <message>
        <source>Controle Venda Antecipada</source>
        <translation>Advance Sale Control</translation>
    </message>
    <message>
        <source>Carregando a lista de clientes</source>
        <translation>Loading the client list</translation>
    </message>
    <message>
        <source>Carregando as vendas antecipadas</source>
        <translation>Loading the advance sales</translation>
    </message>
    <message>
        <source>Carregando a lista de serviços</source>
        <translation>Loading the service list</translation>
    </message>
    <message>
        <source>Consultando o serviço</source>
        <translation>Looking up the service</translation>
    </message>
    <message>
        <source>Gravando a venda antecipada</source>
        <translation>Saving the advance sale</translation>
    </message>
    <message>
        <source>Gerando a nota fiscal</source>
        <translation>Generating the invoice</translation>
    </message>
    <message>
        <source>Efetuando cancelamento da nota fiscal</source>
        <translation>Cancelling the invoice</translation>
    </message>
    <message>
        <source>Código</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Nome</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Gerar NF</source>
        <translation>Generate invoice</translation>
    </message>
    <message>
        <source>Filtrar</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Inscrição</source>
        <translation>Registration</translation>
    </message>
    <message>
        <source>Razão Social</source>
        <translation>Corporate Name</translation>
    </message>
    <message>
        <source>Serviço</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Qtde. Refeições</source>
        <translation>Meals</translation>
    </message>
    <message>
        <source>Nr. Lançamento</source>
        <translation>Entry No.</translation>
    </message>
    <message>
        <source>&amp;Filtrar</source>
        <translation>&amp;Filter</translation>
    </message>
    <message>
        <source>&amp;Gerar NF</source>
        <translation>&amp;Generate invoice</translation>
    </message>
    <message>
        <source>Filial</source>
        <translation>Branch</translation>
    </message>
    <message>
        <source>Pesquisar</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Não há filial cadastrada</source>
        <translation>No branch registered</translation>
    </message>
    <message>
        <source>Cancelar NF</source>
        <translation>Cancel invoice</translation>
    </message>
    <message>
        <source>&amp;Cancelar NF</source>
        <translation>Ca&amp;ncel invoice</translation>
    </message>
    <message>
        <source>Filtro</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Confirma exclusão?</source>
        <translation>Delete this row?</translation>
    </message>
    <message>
        <source>Filial deve ser informada.</source>
        <translation>Branch must be entered.</translation>
    </message>
    <message>
        <source>Não há serviço cadastrado,</source>
        <translation>No service registered,</translation>
    </message>
    <message>
        <source>Serviço não cadastrado.</source>
        <translation>Service not registered.</translation>
    </message>
    <message>
        <source>Serviço deve ser informado.</source>
        <translation>Service must be entered.</translation>
    </message>
    <message>
        <source>Data deve ser informada.</source>
        <translation>Date must be entered.</translation>
    </message>
    <message>
        <source>Quantidade deve ser informada.</source>
        <translation>Quantity must be entered.</translation>
    </message>
    <message>
        <source>Venda antecipada já cadastrada.</source>
        <translation>Advance sale already registered.</translation>
    </message>
    <message>
        <source>Data informada não deve ser maior que a data de processamento.</source>
        <translation>The date must not be after the processing date.</translation>
    </message>
    <message>
        <source>Data informada não deve ser menor que a data de processamento.</source>
        <translation>The date must not be before the processing date.</translation>
    </message>
    <message>
        <source>Data informada fora do período permitido.</source>
        <translation>The date is outside the allowed period.</translation>
    </message>
    <message>
        <source>Confirma cancelamento da nota fiscal?</source>
        <translation>Cancel the invoice?</translation>
    </message>
    <message>
        <source>Operação bloqueada. Nota fiscal já transmitida/aceita.</source>
        <translation>Operation blocked. The invoice has already been transmitted/accepted.</translation>
    </message>
    <message>
        <source>Operação bloqueada. Nota fiscal já emitida/aprovada.</source>
        <translation>Operation blocked. The invoice has already been issued/approved.</translation>
    </message>
    <message>
        <source>Operação bloqueada. Situação atual da nota fiscal não permite cancelamento.</source>
        <translation>Operation blocked. The invoice&apos;s current status does not allow cancellation.</translation>
    </message>
    <message>
        <source>Cancelamento da nota fiscal concluído com sucesso.</source>
        <translation>Invoice cancelled successfully.</translation>
    </message>
    <message>
        <source>Serviço %1</source>
        <translation>Service %1</translation>
    </message>
    <message>
        <source>data %1</source>
        <translation>date %1</translation>
    </message>
    <message>
        <source>As vendas foram recarregadas do servidor.</source>
        <translation>The sales were reloaded from the server.</translation>
    </message>
    <message>
        <source>As vendas não puderam ser recarregadas: %1</source>
        <translation>The sales could not be reloaded: %1</translation>
    </message>
    <message>
        <source>A nota fiscal %1 foi gerada, mas a gravação da venda falhou: %2</source>
        <translation>Invoice %1 was issued, but saving the sale failed: %2</translation>
    </message>
    <message>
        <source>&amp;Imprimir...</source>
        <translation>&amp;Print...</translation>
    </message>
    <message>
        <source>Imprimir</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Nota fiscal %1 emitida.</source>
        <translation>Invoice %1 issued.</translation>
    </message>
    <message>
        <source>Nota fiscal %1</source>
        <translation>Invoice %1</translation>
    </message>
    <message>
        <source>Nota fiscal %1 cancelada.</source>
        <translation>Invoice %1 cancelled.</translation>
    </message>
</context>
<context>
    <name>adv::TfrmFiltroVendaAnt</name>
    <message>
        <source>Filtro Controle Venda Antecipada</source>
        <translation>Advance Sale Control Filter</translation>
    </message>
    <message>
        <source> Data</source>
        <translation> Date</translation>
    </message>
    <message>
        <source>Domingo</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>Segunda</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>Terça</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>Quarta</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>Quinta</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>Sexta</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>Sábado</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>Inicial</source>
        <translation>From</translation>
    </message>
    <message>
        <source>Final</source>
        <translation>To</translation>
    </message>
    <message>
        <source>Cliente</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>Todos</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Lista</source>
        <translation>List</translation>
    </message>
    <message>
        <source>Pesquisar</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Inscrição</source>
        <translation>Registration</translation>
    </message>
    <message>
        <source>Razão Social</source>
        <translation>Corporate Name</translation>
    </message>
    <message>
        <source>Nome Fantasia</source>
        <translation>Trade Name</translation>
    </message>
    <message>
        <source>Não há cliente cadastrado.</source>
        <translation>No client registered.</translation>
    </message>
    <message>
        <source>Data inicial não pode ser maior que a data final.</source>
        <translation>The initial date cannot be after the final date.</translation>
    </message>
    <message>
        <source>Cliente deve ser informado.</source>
        <translation>Client must be entered.</translation>
    </message>
</context>
<context>
    <name>adv::TfrmRelCtrlVendaAnt</name>
    <message>
        <source>Controle Venda Antecipada</source>
        <translation>Advance Sale Control</translation>
    </message>
    <message>
        <source>Pesquisar</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Cliente</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>Todos</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Lista</source>
        <translation>List</translation>
    </message>
    <message>
        <source>Filial</source>
        <translation>Branch</translation>
    </message>
    <message>
        <source>Não há filial cadastrada.</source>
        <translation>No branch registered.</translation>
    </message>
    <message>
        <source>Período</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>Domingo</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>Segunda</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>Terça</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>Quarta</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>Quinta</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>Sexta</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>Sábado</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>Inicial</source>
        <translation>From</translation>
    </message>
    <message>
        <source>Final</source>
        <translation>To</translation>
    </message>
    <message>
        <source>Não há cliente cadastrado.</source>
        <translation>No client registered.</translation>
    </message>
    <message>
        <source>Serviço</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Não há serviço cadastrado.</source>
        <translation>No service registered.</translation>
    </message>
    <message>
        <source>Código</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Nome</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Inscrição</source>
        <translation>Registration</translation>
    </message>
    <message>
        <source>Razão Social</source>
        <translation>Corporate Name</translation>
    </message>
    <message>
        <source>Nome Fantasia</source>
        <translation>Trade Name</translation>
    </message>
    <message>
        <source>Data inicial não pode ser maior que a data final.</source>
        <translation>The initial date cannot be after the final date.</translation>
    </message>
    <message>
        <source>Data deve ser informada.</source>
        <translation>Date must be entered.</translation>
    </message>
    <message>
        <source>Filial deve ser informada.</source>
        <translation>Branch must be entered.</translation>
    </message>
    <message>
        <source>Cliente deve ser informado.</source>
        <translation>Client must be entered.</translation>
    </message>
    <message>
        <source>Serviço deve ser informado.</source>
        <translation>Service must be entered.</translation>
    </message>
</context>
</TS>
