<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="pt_BR">
<context>
    <name>Host</name>
    <message>
        <source>Retaguarda - Venda Antecipada</source>
        <translation>Back Office - Advance Sales</translation>
    </message>
    <message>
        <source>&amp;Arquivo</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Sair</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>&amp;Vendas</source>
        <translation>&amp;Sales</translation>
    </message>
    <message>
        <source>&amp;Controle Venda Antecipada</source>
        <translation>&amp;Advance Sale Control</translation>
    </message>
    <message>
        <source>&amp;Janela</source>
        <translation>&amp;Window</translation>
    </message>
    <message>
        <source>&amp;Cascata</source>
        <translation>&amp;Cascade</translation>
    </message>
    <message>
        <source>&amp;Lado a lado</source>
        <translation>&amp;Tile</translation>
    </message>
    <message>
        <source>Aj&amp;uda</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;Sobre</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>Módulo não carregado.</source>
        <translation>Module not loaded.</translation>
    </message>
    <message>
        <source>Módulo: %1
Unidades: %2</source>
        <translation>Module: %1
Units: %2</translation>
    </message>
    <message>
        <source>embutido</source>
        <translation>embedded</translation>
    </message>
    <message>
        <source>embutido (127.0.0.1:%1)</source>
        <translation>embedded (127.0.0.1:%1)</translation>
    </message>
    <message>
        <source>Operador: %1   Filial: %2   Data: %3   Servidor: %4</source>
        <translation>Operator: %1   Branch: %2   Date: %3   Server: %4</translation>
    </message>
    <message>
        <source>&amp;Próxima janela</source>
        <translation>&amp;Next window</translation>
    </message>
    <message>
        <source>Janela &amp;anterior</source>
        <translation>&amp;Previous window</translation>
    </message>
    <message>
        <source>O banco de dados só é informado para o servidor embutido: com o servidor de aplicação %1 configurado, o banco é o dele.</source>
        <translation>A database is given only to the embedded server: with the application server %1 configured, the database is that server's.</translation>
    </message>
    <message>
        <source>O servidor de aplicação embutido não pôde ser iniciado: %1</source>
        <translation>The embedded application server could not be started: %1</translation>
    </message>
</context>
<context>
    <name>clientdataset</name>
    <message>
        <source>Índice '%1' não encontrado.</source>
        <translation>Index '%1' not found.</translation>
    </message>
    <message>
        <source>Campo '%1' não encontrado.</source>
        <translation>Field '%1' not found.</translation>
    </message>
    <message>
        <source>Não há dados para abrir o conjunto de dados.</source>
        <translation>There is no data to open the dataset with.</translation>
    </message>
    <message>
        <source>Operação não permitida: o conjunto de dados está fechado.</source>
        <translation>Operation not allowed: the dataset is closed.</translation>
    </message>
    <message>
        <source>Operação não permitida: o conjunto de dados está vazio.</source>
        <translation>Operation not allowed: the dataset is empty.</translation>
    </message>
    <message>
        <source>Conjunto de dados não está em modo de edição ou inserção.</source>
        <translation>The dataset is not in edit or insert mode.</translation>
    </message>
    <message>
        <source>O campo '%1' não pode ser modificado.</source>
        <translation>Field '%1' cannot be modified.</translation>
    </message>
</context>
<context>
    <name>datasetview</name>
    <message>
        <source>Índice '%1' não encontrado.</source>
        <translation>Index '%1' not found.</translation>
    </message>
    <message>
        <source>Campo '%1' não encontrado.</source>
        <translation>Field '%1' not found.</translation>
    </message>
</context>
<context>
    <name>field</name>
    <message>
        <source>'%1' não é um número válido.</source>
        <translation>'%1' is not a valid number.</translation>
    </message>
    <message>
        <source>O campo '%1' não é numérico.</source>
        <translation>Field '%1' is not numeric.</translation>
    </message>
    <message>
        <source>'%1' não é uma data válida.</source>
        <translation>'%1' is not a valid date.</translation>
    </message>
    <message>
        <source>O campo '%1' não é uma data.</source>
        <translation>Field '%1' is not a date.</translation>
    </message>
    <message>
        <source>'%1' não é um número inteiro válido.</source>
        <translation>'%1' is not a valid whole number.</translation>
    </message>
</context>
<context>
    <name>netconnection</name>
    <message>
        <source>O certificado do servidor de aplicação em %1:%2 não é confiável: não foi emitido por uma autoridade aceita ou não vale para esse nome (%3). Confira o endereço, ou informe a autoridade certificadora com --ca-file.</source>
        <translation>The certificate of the application server at %1:%2 is not trusted: it was not issued by an accepted authority or is not valid for that name (%3). Check the address, or give the certificate authority with --ca-file.</translation>
    </message>
    <message>
        <source>O arquivo de autoridades certificadoras %1 não pôde ser lido (esperado PEM).</source>
        <translation>The certificate authority file %1 could not be read (PEM expected).</translation>
    </message>
    <message>
        <source>Não foi possível estabelecer a conexão segura (HTTPS) com o servidor de aplicação em %1:%2 (%3). Confira se ele usa HTTPS.</source>
        <translation>Could not establish the secure connection (HTTPS) with the application server at %1:%2 (%3). Check that it uses HTTPS.</translation>
    </message>
    <message>
        <source>Falha na comunicação com o servidor de aplicação em %1:%2: ele fechou a conexão sem responder. Se ele usa HTTPS, informe https://%1:%2.</source>
        <translation>Communication with the application server at %1:%2 failed: it closed the connection without answering. If it uses HTTPS, give https://%1:%2.</translation>
    </message>
    <message>
        <source>Não foi possível conectar ao servidor de aplicação em %1:%2.</source>
        <translation>Could not connect to the application server at %1:%2.</translation>
    </message>
    <message>
        <source>O servidor de aplicação não respondeu em 1 segundo.</source>
        <translation>The application server did not answer within 1 second.</translation>
    </message>
    <message>
        <source>O servidor de aplicação não respondeu em %1 segundos.</source>
        <translation>The application server did not answer within %1 seconds.</translation>
    </message>
    <message>
        <source>a conexão caiu antes da resposta, e o pedido não foi repetido.</source>
        <translation>the connection dropped before the answer, and the request was not repeated.</translation>
    </message>
    <message>
        <source>Falha na comunicação com o servidor de aplicação em %1:%2: %3</source>
        <translation>Communication with the application server at %1:%2 failed: %3</translation>
    </message>
    <message>
        <source>Conectando ao servidor de aplicação</source>
        <translation>Connecting to the application server</translation>
    </message>
    <message>
        <source>Aguardando o servidor de aplicação</source>
        <translation>Waiting for the application server</translation>
    </message>
    <message>
        <source>O servidor de aplicação respondeu com o código HTTP %1.</source>
        <translation>The application server answered with HTTP code %1.</translation>
    </message>
    <message>
        <source>Resposta inválida do servidor de aplicação.</source>
        <translation>Invalid answer from the application server.</translation>
    </message>
</context>
<context>
    <name>routines</name>
    <message>
        <source>Resposta inválida do servidor de aplicação.</source>
        <translation>Invalid answer from the application server.</translation>
    </message>
    <message>
        <source>O servidor de aplicação recusou a operação.</source>
        <translation>The application server refused the operation.</translation>
    </message>
</context>
<context>
    <name>dateroutines</name>
    <message>
        <source>'%1' não é uma data válida.</source>
        <translation>'%1' is not a valid date.</translation>
    </message>
</context>
<context>
    <name>filterexpr</name>
    <message>
        <source>Filtro inválido: %1 na posição %2 de "%3".</source>
        <translation>Invalid filter: %1 at position %2 of "%3".</translation>
    </message>
    <message>
        <source>número inválido</source>
        <translation>invalid number</translation>
    </message>
    <message>
        <source>falta um operador de comparação</source>
        <translation>a comparison operator is missing</translation>
    </message>
    <message>
        <source>Filtro inválido: o valor '%1' não serve para o campo %2.</source>
        <translation>Invalid filter: the value '%1' does not suit field %2.</translation>
    </message>
    <message>
        <source>Campo '%1' não encontrado.</source>
        <translation>Field '%1' not found.</translation>
    </message>
    <message>
        <source>Filtro inválido: os campos %1 e %2 não são comparáveis.</source>
        <translation>Invalid filter: fields %1 and %2 cannot be compared.</translation>
    </message>
</context>
<context>
    <name>secretfile</name>
    <message>
        <source>O arquivo do token %1 pertence a outro usuário; ele deve pertencer ao usuário que o lê.</source>
        <translation>The token file %1 belongs to another user; it must belong to the user who reads it.</translation>
    </message>
    <message>
        <source>O arquivo do token %1 está numa pasta que outros usuários podem alterar (%2); guarde-o numa pasta só do dono.</source>
        <translation>The token file %1 is in a folder other users can change (%2); keep it in a folder of its owner only.</translation>
    </message>
    <message>
        <source>Não foi possível ler o arquivo %1.</source>
        <translation>Could not read the file %1.</translation>
    </message>
    <message>
        <source>O arquivo %1 pode ser lido ou alterado por outros usuários; deixe-o só para o dono (chmod 600 %1).</source>
        <translation>The file %1 can be read or changed by other users; leave it to its owner only (chmod 600 %1).</translation>
    </message>
    <message>
        <source>Não foi possível ler o arquivo do token %1: %2</source>
        <translation>Could not read the token file %1: %2</translation>
    </message>
    <message>
        <source>O token do arquivo %1 é curto demais: use pelo menos %2 caracteres.</source>
        <translation>The token in the file %1 is too short: use at least %2 characters.</translation>
    </message>
</context>
<context>
    <name>adoibquery</name>
    <message>
        <source>Parâmetro '%1' não encontrado.</source>
        <translation>Parameter '%1' not found.</translation>
    </message>
    <message>
        <source>Erro na consulta '%1': %2</source>
        <translation>Error in the query '%1': %2</translation>
    </message>
</context>
<context>
    <name>callfeedback</name>
    <message>
        <source>%1
Aguardando o servidor de aplicação: %2 s de %3 s</source>
        <translation>%1
Waiting for the application server: %2 s of %3 s</translation>
    </message>
</context>
<context>
    <name>dateeditplus</name>
    <message>
        <source>'%1' não é uma data válida.</source>
        <translation>'%1' is not a valid date.</translation>
    </message>
</context>
<context>
    <name>dbgrid</name>
    <message>
        <source>Confirma exclusão?</source>
        <translation>Confirm deletion?</translation>
    </message>
    <message>
        <source>Exportar linhas...</source>
        <translation>Export rows...</translation>
    </message>
</context>
<context>
    <name>gridexport</name>
    <message>
        <source>Exportar linhas</source>
        <translation>Export rows</translation>
    </message>
    <message>
        <source>CSV (*.csv);;Planilha XLSX (*.xlsx)</source>
        <translation>CSV (*.csv);;XLSX spreadsheet (*.xlsx)</translation>
    </message>
    <message>
        <source>%1 linhas exportadas para %2.</source>
        <translation>%1 rows exported to %2.</translation>
    </message>
</context>
<context>
    <name>dialoginteraction</name>
    <message>
        <source>Erro</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Aviso</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Informação</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirmação</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Sim</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Não</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>nenhum marcado</source>
        <translation>none marked</translation>
    </message>
    <message>
        <source>1 marcado</source>
        <translation>1 marked</translation>
    </message>
    <message>
        <source>%1 marcados</source>
        <translation>%1 marked</translation>
    </message>
    <message>
        <source>Pesquisa: %1</source>
        <translation>Search: %1</translation>
    </message>
</context>
<context>
    <name>frmdadosgerrel</name>
    <message>
        <source>O arquivo contendo a definição do relatório de código '%s' não foi encontrado no diretório '%s'.</source>
        <translation>The file holding the definition of the report with code '%s' was not found in the folder '%s'.</translation>
    </message>
    <message>
        <source>Título do relatório</source>
        <translation>Report title</translation>
    </message>
    <message>
        <source>Informe o título do relatório:</source>
        <translation>Enter the report title:</translation>
    </message>
    <message>
        <source>Validando tradução de relatórios</source>
        <translation>Validating the report translation</translation>
    </message>
    <message>
        <source>Gerando o relatório...</source>
        <translation>Generating the report...</translation>
    </message>
    <message>
        <source>Salvar relatório em PDF</source>
        <translation>Save the report as PDF</translation>
    </message>
    <message>
        <source>Relatório gravado em %1 (%2 página(s)).</source>
        <translation>Report saved to %1 (%2 page(s)).</translation>
    </message>
    <message>
        <source>Exportar linhas do relatório</source>
        <translation>Export the report rows</translation>
    </message>
    <message>
        <source>Planilha XLSX (*.xlsx);;Texto CSV separado por ponto e vírgula (*.csv)</source>
        <translation>XLSX spreadsheet (*.xlsx);;Semicolon-separated CSV text (*.csv)</translation>
    </message>
    <message>
        <source>&amp;Relatório</source>
        <translation>&amp;Report</translation>
    </message>
    <message>
        <source>Visualizar</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>&amp;Visualizar</source>
        <translation>&amp;Preview</translation>
    </message>
    <message>
        <source>Imprimir</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>&amp;Imprimir...</source>
        <translation>&amp;Print...</translation>
    </message>
    <message>
        <source>Salvar em PDF</source>
        <translation>Save as PDF</translation>
    </message>
    <message>
        <source>Salvar em &amp;PDF...</source>
        <translation>Save as P&amp;DF...</translation>
    </message>
    <message>
        <source>Exportar planilha (XLSX ou CSV)</source>
        <translation>Export spreadsheet (XLSX or CSV)</translation>
    </message>
    <message>
        <source>&amp;Exportar planilha...</source>
        <translation>&amp;Export spreadsheet...</translation>
    </message>
    <message>
        <source>Fechar</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%1 linhas, página %2</source>
        <translation>%1 rows, page %2</translation>
    </message>
    <message>
        <source>%1 linhas</source>
        <translation>%1 rows</translation>
    </message>
    <message>
        <source>Visualizar - %1</source>
        <translation>Preview - %1</translation>
    </message>
    <message>
        <source>Gerando o PDF...</source>
        <translation>Writing the PDF...</translation>
    </message>
    <message>
        <source>Exportando as linhas...</source>
        <translation>Exporting the rows...</translation>
    </message>
    <message>
        <source>Documento PDF (*.pdf)</source>
        <translation>PDF document (*.pdf)</translation>
    </message>
    <message>
        <source>%1 linha(s) gravada(s) em %2.</source>
        <translation>%1 row(s) written to %2.</translation>
    </message>
</context>
<context>
    <name>frmpadraogrid</name>
    <message>
        <source>Confirma exclusão?</source>
        <translation>Confirm deletion?</translation>
    </message>
    <message>
        <source>Procurar</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Texto a procurar:</source>
        <translation>Text to search for:</translation>
    </message>
    <message>
        <source>Texto não encontrado.</source>
        <translation>Text not found.</translation>
    </message>
    <message>
        <source>Não há ajuda disponível para esta tela.</source>
        <translation>There is no help for this screen.</translation>
    </message>
    <message>
        <source>Há um registro sendo incluído ou alterado. Deseja salvá-lo?</source>
        <translation>A record is being added or changed. Do you want to save it?</translation>
    </message>
    <message>
        <source>&amp;Manutenção</source>
        <translation>&amp;Maintenance</translation>
    </message>
    <message>
        <source>Incluir</source>
        <translation>Insert</translation>
    </message>
    <message>
        <source>Alterar</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Excluir</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Verificar</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Confirmar</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Imprimir</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Ajuda</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Fechar</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>&amp;Incluir</source>
        <translation>&amp;Insert</translation>
    </message>
    <message>
        <source>&amp;Alterar</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>&amp;Excluir</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>&amp;Procurar</source>
        <translation>&amp;Find</translation>
    </message>
    <message>
        <source>&amp;Verificar</source>
        <translation>&amp;Refresh</translation>
    </message>
    <message>
        <source>&amp;Cancelar</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>C&amp;onfirmar</source>
        <translation>C&amp;onfirm</translation>
    </message>
    <message>
        <source>Dados</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>Primeiro</source>
        <translation>First</translation>
    </message>
    <message>
        <source>Anterior</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Próximo</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Último</source>
        <translation>Last</translation>
    </message>
</context>
<context>
    <name>guard</name>
    <message>
        <source>Erro inesperado.</source>
        <translation>Unexpected error.</translation>
    </message>
</context>
<context>
    <name>lookups</name>
    <message>
        <source>O conjunto de dados da pesquisa não está aberto.</source>
        <translation>The search's dataset is not open.</translation>
    </message>
</context>
<context>
    <name>messages</name>
    <message>
        <source>Mensagem '%1' não encontrada no catálogo.</source>
        <translation>Message '%1' not found in the catalogue.</translation>
    </message>
</context>
<context>
    <name>dbgeral</name>
    <message>
        <source>O driver do banco de dados não está instalado.</source>
        <translation>The database driver is not installed.</translation>
    </message>
    <message>
        <source>Não foi possível abrir o banco de dados: %1</source>
        <translation>Could not open the database: %1</translation>
    </message>
    <message>
        <source>O banco de dados geral não está aberto.</source>
        <translation>The general database is not open.</translation>
    </message>
</context>
<context>
    <name>usercontext</name>
    <message>
        <source>Erro ao consultar o banco de dados: %1</source>
        <translation>Error querying the database: %1</translation>
    </message>
    <message>
        <source>Filial não cadastrada.</source>
        <translation>Branch not registered.</translation>
    </message>
    <message>
        <source>Operador sem acesso à filial.</source>
        <translation>The operator has no access to the branch.</translation>
    </message>
</context>
<context>
    <name>reportdefinition</name>
    <message>
        <source>a consulta "%1" deve ser um único SELECT (ou WITH ... SELECT), sem outros comandos.</source>
        <translation>the query "%1" must be a single SELECT (or WITH ... SELECT), with no other statement.</translation>
    </message>
    <message>
        <source>Definição de relatório inválida em '%1': %2</source>
        <translation>Invalid report definition in '%1': %2</translation>
    </message>
    <message>
        <source>"%1" deve ter só textos.</source>
        <translation>"%1" must hold texts only.</translation>
    </message>
    <message>
        <source>"%1" deve ser um número.</source>
        <translation>"%1" must be a number.</translation>
    </message>
    <message>
        <source>tipo de parâmetro desconhecido "%1".</source>
        <translation>unknown parameter type "%1".</translation>
    </message>
    <message>
        <source>%1 (posição %2).</source>
        <translation>%1 (position %2).</translation>
    </message>
    <message>
        <source>orientação desconhecida "%1".</source>
        <translation>unknown orientation "%1".</translation>
    </message>
    <message>
        <source>parâmetro %1 declarado duas vezes.</source>
        <translation>parameter %1 declared twice.</translation>
    </message>
    <message>
        <source>o relatório não tem colunas.</source>
        <translation>the report has no columns.</translation>
    </message>
    <message>
        <source>o total de %1 precisa de uma coluna numérica.</source>
        <translation>the total of %1 needs a numeric column.</translation>
    </message>
    <message>
        <source>O arquivo contendo a definição do relatório de código '%1' não foi encontrado no diretório '%2'.</source>
        <translation>The file holding the definition of the report with code '%1' was not found in the folder '%2'.</translation>
    </message>
    <message>
        <source>Não foi possível ler a definição do relatório '%1': %2</source>
        <translation>Could not read the definition of the report '%1': %2</translation>
    </message>
</context>
<context>
    <name>reportexport</name>
    <message>
        <source>Não foi possível gravar o arquivo %1: %2</source>
        <translation>Could not write the file %1: %2</translation>
    </message>
    <message>
        <source>a planilha não pôde ser criada.</source>
        <translation>the workbook could not be created.</translation>
    </message>
    <message>
        <source>a folha não pôde ser criada.</source>
        <translation>the worksheet could not be created.</translation>
    </message>
    <message>
        <source>O relatório tem mais linhas do que uma planilha comporta (%1).</source>
        <translation>The report has more rows than a worksheet holds (%1).</translation>
    </message>
</context>
<context>
    <name>reportquery</name>
    <message>
        <source>A consulta do relatório '%1' não pôde ser aberta só para leitura.</source>
        <translation>The query of report '%1' could not be opened read-only.</translation>
    </message>
    <message>
        <source>Parâmetro %1 do relatório: %2</source>
        <translation>Report parameter %1: %2</translation>
    </message>
    <message>
        <source>não informado.</source>
        <translation>not given.</translation>
    </message>
    <message>
        <source>O relatório %1 usa o valor "%2" do contexto do usuário, que este programa não fornece.</source>
        <translation>The report %1 uses the value "%2" of the user context, which this program does not provide.</translation>
    </message>
    <message>
        <source>a lista '%1' não tem nenhum item (use "%2" para todos).</source>
        <translation>the list '%1' has no item (use "%2" for all).</translation>
    </message>
    <message>
        <source>'%1' não é um número inteiro.</source>
        <translation>'%1' is not a whole number.</translation>
    </message>
    <message>
        <source>'%1' não é um número.</source>
        <translation>'%1' is not a number.</translation>
    </message>
    <message>
        <source>'%1' não é uma data válida (use AAAA-MM-DD).</source>
        <translation>'%1' is not a valid date (use YYYY-MM-DD).</translation>
    </message>
    <message>
        <source>A consulta do relatório '%1' usa o parâmetro %2, que ele não declara.</source>
        <translation>The query of the report '%1' uses the parameter %2, which the report does not declare.</translation>
    </message>
    <message>
        <source>O parâmetro %1 do relatório '%2' não é uma lista.</source>
        <translation>The parameter %1 of the report '%2' is not a list.</translation>
    </message>
    <message>
        <source>A consulta do relatório '%1' tem um trecho {...} inválido: use {EXPRESSÃO IN :PARAMETRO}.</source>
        <translation>The query of the report '%1' has an invalid {...} part: use {EXPRESSION IN :PARAMETER}.</translation>
    </message>
    <message>
        <source>O parâmetro de lista %1 do relatório '%2' só pode ser usado como {EXPRESSÃO IN :%1}.</source>
        <translation>The list parameter %1 of the report '%2' can only be used as {EXPRESSION IN :%1}.</translation>
    </message>
    <message>
        <source>Erro na consulta do relatório '%1': %2</source>
        <translation>Error in the query of the report '%1': %2</translation>
    </message>
    <message>
        <source>A consulta do relatório '%1' não traz o campo %2.</source>
        <translation>The query of the report '%1' does not return the field %2.</translation>
    </message>
</context>
<context>
    <name>reportrenderer</name>
    <message>
        <source>Nenhum registro encontrado para os parâmetros informados.</source>
        <translation>No record found for the parameters given.</translation>
    </message>
    <message>
        <source>Não foi possível iniciar a impressão do relatório '%1'.</source>
        <translation>Could not start printing the report '%1'.</translation>
    </message>
    <message>
        <source>Não foi possível gravar o arquivo %1: %2</source>
        <translation>Could not write the file %1: %2</translation>
    </message>
    <message>
        <source>Total geral</source>
        <translation>Grand total</translation>
    </message>
    <message>
        <source>Emitido em %1</source>
        <translation>Issued on %1</translation>
    </message>
    <message>
        <source>Página %1</source>
        <translation>Page %1</translation>
    </message>
</context>
<context>
    <name>progress</name>
    <message>
        <source>Conectando ao servidor...</source>
        <translation>Connecting to the server...</translation>
    </message>
    <message>
        <source>Aguarde...</source>
        <translation>Please wait...</translation>
    </message>
</context>
<context>
    <name>buttons</name>
    <message>
        <source>Pesquisar</source>
        <translation>Search</translation>
    </message>
</context>
<context>
    <name>frmrotigeral</name>
    <message>
        <source>Confirmar</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Fechar</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>adv::SignInDialog</name>
    <message>
        <source>Entrar</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>&amp;Entrar</source>
        <translation>&amp;Sign in</translation>
    </message>
    <message>
        <source>Entrar (Enter)</source>
        <translation>Sign in (Enter)</translation>
    </message>
    <message>
        <source>&amp;Sair</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>Sair do sistema (Esc)</source>
        <translation>Leave the system (Esc)</translation>
    </message>
    <message>
        <source>&amp;Operador:</source>
        <translation>&amp;Operator:</translation>
    </message>
    <message>
        <source>Se&amp;nha:</source>
        <translation>&amp;Password:</translation>
    </message>
    <message>
        <source>Informe seu operador e sua senha.</source>
        <translation>Enter your operator and your password.</translation>
    </message>
    <message>
        <source>Operador deve ser informado.</source>
        <translation>Operator must be entered.</translation>
    </message>
    <message>
        <source>Operador ou senha inválidos.</source>
        <translation>Invalid operator or password.</translation>
    </message>
</context>
<context>
    <name>dbnavigator</name>
    <message>
        <source>Primeiro</source>
        <translation>First</translation>
    </message>
    <message>
        <source>Anterior</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Próximo</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Último</source>
        <translation>Last</translation>
    </message>
</context>
<context>
    <name>serverdata</name>
    <message>
        <source>Consultando</source>
        <translation>Querying</translation>
    </message>
    <message>
        <source>Executando o relatório</source>
        <translation>Running the report</translation>
    </message>
    <message>
        <source>Recebendo as linhas do relatório</source>
        <translation>Receiving the report rows</translation>
    </message>
    <message>
        <source>O servidor de aplicação não está configurado.</source>
        <translation>The application server is not configured.</translation>
    </message>
</context>
</TS>
